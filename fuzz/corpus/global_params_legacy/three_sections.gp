# integer parameters
count Cylinder_count 4 1 12 4  
scoped S 2 1 3 2 Param_Id=7 Data_Path=scoped
# real parameters
Dämpfer Damping_of_the_rück 1.5*count 0 1e3 1.5 N.s/m  
bore Bore 80 0 200 80 mm Data_Path=bore
# text parameters
path Data_path ab.txt a.txt  Data_Path=data/p
name Name ${path}_x n  

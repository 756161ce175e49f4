# integer parameters
# real parameters
# text parameters
t T v d Data_Path=x

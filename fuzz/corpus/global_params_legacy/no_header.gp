no header line
x X 1 0 2 1

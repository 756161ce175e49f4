1 1 1
-1
1
1
0
nilpotency 2

# Each benchmark: slimefarm_bench(<file name without .cpp> DEPS <libraries>)

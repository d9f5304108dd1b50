# Each benchmark: slimefarm_bench(<file name without .cpp> DEPS <libraries>)
slimefarm_bench(routines_waiting DEPS foundation_routines)
slimefarm_bench(prefs_save DEPS engine_linux)
slimefarm_bench(physics_triggers DEPS engine_physics)

"""The sweep tool's modules, in the order a sweep uses them: common (exit
statuses, errors), manifest and grid, records (a run's record and lock), run
and stages (the making of one run), one (`sweep one`), local and slurm (`sweep
run`), summary, plots and report (`sweep summary`), cli (the command line).
The executable sweep beside this folder imports them."""

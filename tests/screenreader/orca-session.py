# Starts Orca for one private desktop. Orca's own launcher looks for every
# other Orca process of the same user (by process name) and refuses to start
# beside one, or with --replace kills them all, which would end the Orca of
# any other private desktop running at the same time. This runs the
# launcher's main without that search and without renaming the process to
# "orca", so that no launcher elsewhere finds and kills this one.
#   /usr/bin/python3 orca-session.py [orca's options]
import runpy
import sys

launcher = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")
main = launcher["main"]
main.__globals__["otherOrcas"] = lambda: []
main.__globals__["setProcessName"] = lambda name: None
sys.argv[0] = "orca"
sys.exit(main())

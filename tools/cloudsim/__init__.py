"""Stand-in for the dash-camera cloud service: every HTTPS host role on loopback.

Start it with `python3 -m cloudsim --help` (tools/ on PYTHONPATH) or scripts/start-sim.sh.
"""

from .simulator import Simulator  # noqa: F401

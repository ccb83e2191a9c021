"""Command line: start the simulator, or merge its service keys into a setup.ini."""

import argparse
import logging
import os
import signal
import sys
import threading

from . import scenario, setupini
from .simulator import ALL_ROLES, Simulator

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "scenarios", "demo.json")

DESCRIPTION = """\
Simulates the dash-camera cloud service on 127.0.0.1: one TLS port per host role
(account, was = camera/video host, gps, relay, map = public map data, web, maker,
storage = presigned cloud addresses; wrong_host and untrusted serve certificates a
client must refuse; relay_rtmps is reserved), a CA and certificates generated at start,
and a plain-HTTP control port for tests.

Once listening it writes <state>/setup.ini (section [service] pointing a viewer at it),
<state>/sim.json (ports, addresses, CA path) and prints one line
"cloudsim ready <state>/sim.json". Stop it with Ctrl-C or SIGTERM.

Control (http://127.0.0.1:<control>): POST /control/next {endpoint, status, body,
delay_ms, drop, chunked_records, chunked, gps_trailing_comma, no_content_length, times};
GET /control/requests[?since=N]; DELETE /control/requests; GET /control/state;
POST /control/camera {psn, online, latitude, ...}; POST /control/account {email, verified, ...}.
"""


def _port(text):
    role, sep, port = text.partition("=")
    if not sep or role not in ALL_ROLES:
        raise argparse.ArgumentTypeError("use ROLE=PORT with ROLE one of %s" % ", ".join(ALL_ROLES))
    try:
        return role, int(port)
    except ValueError:
        raise argparse.ArgumentTypeError("port must be a number") from None


def main(argv=None):
    p = argparse.ArgumentParser(prog="python3 -m cloudsim", description=DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scenario", default=DEMO,
                   help="scenario file (JSON); default: the demo scenario")
    p.add_argument("--state-dir", default=None,
                   help="folder for certificates, setup.ini, sim.json and the log "
                        "(default: ./cloudsim-state)")
    p.add_argument("--port", action="append", type=_port, default=[], metavar="ROLE=PORT",
                   help="fixed port for a role (default: a free port for each)")
    p.add_argument("--merge-setup", metavar="SETUP_INI",
                   help="also write the [service] keys into this setup.ini, keeping its "
                        "other sections and keys")
    p.add_argument("-v", "--verbose", action="store_true", help="log requests to stderr too")
    args = p.parse_args(argv)

    state_dir = os.path.abspath(args.state_dir or "cloudsim-state")
    try:
        os.makedirs(state_dir, exist_ok=True)
        handlers = [logging.FileHandler(os.path.join(state_dir, "cloudsim.log"))]
    except OSError as e:
        print("cloudsim: cannot use the state folder: %s" % e, file=sys.stderr)
        return 1
    if args.verbose:
        handlers.append(logging.StreamHandler(sys.stderr))
    logging.basicConfig(level=logging.INFO, handlers=handlers,
                        format="%(asctime)s %(message)s")
    try:
        state = scenario.load(args.scenario)
    except (OSError, scenario.ScenarioError) as e:
        print("cloudsim: cannot load scenario: %s" % e, file=sys.stderr)
        return 2
    sim = Simulator(state, state_dir, dict(args.port))
    try:
        sim.start()
    except Exception as e:  # certificate or port trouble: say so and give up
        print("cloudsim: cannot start: %s" % e, file=sys.stderr)
        return 1
    if args.merge_setup:
        try:
            setupini.merge_file(args.merge_setup, "service", sim.info["service"])
        except (OSError, UnicodeError) as e:
            print("cloudsim: cannot write %s: %s" % (args.merge_setup, e), file=sys.stderr)
            sim.stop()
            return 1
    done = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: done.set())
    print("cloudsim ready %s" % sim.info_path, flush=True)
    while not done.wait(0.2):
        pass
    sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())

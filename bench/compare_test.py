#!/usr/bin/python3
"""bench/compare run against fake commands: the thread settings each of ours gets, timeouts and
failures reported as missed, the longer walks after a timeout left out, peak memory taken per
process, verdicts that need every thread count, and the marked section rewritten in place.
Nothing here depends on how fast anything runs."""
import importlib.machinery, importlib.util, json, os, subprocess, sys, tempfile, textwrap, unittest

here = os.path.dirname(os.path.abspath(__file__))
loader = importlib.machinery.SourceFileLoader("compare", os.path.join(here, "compare"))
spec = importlib.util.spec_from_loader("compare", loader)
compare = importlib.util.module_from_spec(spec)
loader.exec_module(compare)

FAKE_BENCH = r'''
import json, os, sys
args = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
log = os.environ["FAKE_LOG"]
if "write-workloads" in args:
    for w in args["workloads"].split(","):
        for ext in (".svg", "-bevel.svg", ".png"):
            open(os.path.join(args["write-workloads"], w + ext), "w").close()
    sys.exit(0)
name = args["benchmark_filter"].strip("^$")
threads = os.environ.get("QB_THREADS", "default")
with open(log, "a") as f:
    f.write(f"bench {name} {threads}\n")
b = {"name": name, "real_time": 10.0, "time_unit": "ms"}
if name == "WholeRun/W1":
    b.update(real_time=5.0, peak_per_bound=1.05 if threads == "1" else 1.2, peak_MB=5.0, bound_MB=4.5)
elif name == "WholeRun/W2":
    b.update(real_time=50.0, peak_per_bound=1.05, peak_MB=50.0, bound_MB=47.6)
elif name == "WholeRun/W3":
    b.update(error_occurred=True, error_message="setup failed")
json.dump({"benchmarks": [b]}, sys.stdout)
'''

FAKE_QUILLBEND = r'''
import os, sys, time
argv = sys.argv[1:]
threads = argv[argv.index("--threads") + 1] if "--threads" in argv else "default"
w = os.path.basename(argv[argv.index("--path") + 1])[:-4]
with open(os.environ["FAKE_LOG"], "a") as f:
    f.write(f"quillbend {w} {threads} {os.environ.get('QB_THREADS', '-')}\n")
if w == "W3-3000":
    sys.exit("quillbend: W3-3000.svg:2:17: a subpath has more than 65535 knots")
if w == "W3-30000":
    time.sleep(60)
if w == "S1" and threads == "default":
    block = b"\x01" * 350_000_000
open(argv[argv.index("-o") + 1], "w").close()
'''

FAKE_RSVG = r'''
import sys
open(sys.argv[sys.argv.index("-o") + 1], "w").close()
'''


def fake(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!" + sys.executable + "\n" + textwrap.dedent(body))
    os.chmod(path, 0o755)
    return path


class FakeRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.log = os.path.join(d, "log")
        module = os.path.join(d, "Quillbend.so")
        open(module, "w").close()
        cls.saved = os.path.join(d, "run.json")
        cls.md = os.path.join(d, "doc.md")
        with open(cls.md, "w") as f:
            f.write("# Before\n\nkept\n\n" + compare.BEGIN + "\nold table\n" + compare.END + "\n\n## After\n\nkept too\n")
        env = dict(os.environ, FAKE_LOG=cls.log, QB_THREADS="7")
        cls.out = subprocess.run(
            [os.path.join(here, "compare"), "--no-build", "--parts", "goals,scaling", "--scaling-threads", "2",
             "--walks", "1000,3000,10000,30000,100000", "--rounds", "2", "--timeout", "2",
             "--qb-bench", fake(d, "qb_bench", FAKE_BENCH), "--quillbend", fake(d, "quillbend", FAKE_QUILLBEND),
             "--rsvg-convert", fake(d, "rsvg-convert", FAKE_RSVG), "--module", module,
             "--save", cls.saved, "--markdown", cls.md, "--plot", os.path.join(d, "plot.png")],
            capture_output=True, text=True, env=env)
        with open(cls.saved) as f:
            saved = json.load(f)
        cls.results, cls.meta = saved["results"], saved["meta"]
        cls.goals = {g[0]: g for g in compare.goal_rows(cls.results, cls.meta)}
        with open(cls.log) as f:
            cls.calls = f.read().splitlines()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_run_ends_well(self):
        self.assertEqual(self.out.returncode, 0, self.out.stderr)
        with open(os.path.join(self.dir.name, "plot.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_thread_settings(self):
        # Ours on one thread gets --threads 1; the default gets no setting, and none comes
        # from the caller's QB_THREADS=7. qb_bench gets QB_THREADS=1 or none.
        # Thread counts between 1 and the processors there are: on two, 2 is the default itself.
        middle = ["2"] if len(os.sched_getaffinity(0)) > 2 else []
        ours = [c.split()[1:] for c in self.calls if c.startswith("quillbend W2 ")]
        self.assertEqual(sorted(ours), sorted([["W2", t, "-"] for t in ["1", *middle, "default"]] * 2))
        bench = sorted({c for c in self.calls if c.startswith("bench WholeRun/W1")})
        self.assertEqual(bench, ["bench WholeRun/W1 1", "bench WholeRun/W1 default"])
        # The scaling counts only for the commands that scale, the walks below W3 on 1 and the default.
        self.assertEqual(sorted({c.split()[2] for c in self.calls if c.startswith("quillbend W3-1000 ")}), ["1", "default"])
        self.assertEqual(sorted({c.split()[2] for c in self.calls if c.startswith("quillbend W3 ")}), ["1", *middle, "default"])

    def test_timeouts_and_what_follows(self):
        goal = self.goals["W3-30000, whole command"]
        self.assertIn("> 2 s (timeout)", goal[2])
        self.assertEqual(goal[-1], "missed")
        # After a timeout the longer walk isn't run, and counts as missed with the bound.
        self.assertFalse([c for c in self.calls if c.startswith("quillbend W3-100000")])
        goal = self.goals["W3-100000, whole command"]
        self.assertIn("> 2 s (not run", goal[3])
        self.assertEqual(goal[-1], "missed")
        # A timed-out process is tried once, not again in the next round.
        self.assertEqual(len([c for c in self.calls if c.startswith("quillbend W3-30000 1 ")]), 1)

    def test_failures_reported_and_run_goes_on(self):
        rec = self.results["cmd W3-3000"]["runs"]["1"]
        self.assertEqual(rec["status"], "failed")
        self.assertIn("more than 65535 knots", rec["note"])
        self.assertIn("more than 65535 knots", compare.command_table(self.results, self.meta))
        # An in-process benchmark that reports an error: the goal reading it is missed.
        goal = self.goals["W3 peak memory ÷ bound (WholeRun)"]
        self.assertIn("setup failed", goal[2])
        self.assertEqual(goal[-1], "missed")

    def test_peak_memory_is_each_process_own(self):
        # S1 allocates 350 MB only on the default threads: the 1-thread runs, measured after
        # it in each round, must not inherit that peak.
        runs = self.results["cmd S1"]["runs"]
        self.assertGreater(min(runs["default"]["ours_rss"]), 350)
        self.assertLess(max(runs["1"]["ours_rss"]), 200)
        self.assertLess(max(runs["1"]["peer_rss"]), 200)
        self.assertEqual(self.goals["S1, whole command peak RSS"][-1], "missed (1 thread: met)")

    def test_every_thread_count(self):
        self.assertEqual(self.goals["peak memory ÷ bound W1 (WholeRun)"][-1], "missed")  # 1.05, then 1.2
        self.assertEqual(self.goals["peak memory ÷ bound W2 (WholeRun)"][-1], "met")
        goal = self.goals["whole run W2 in process ÷ all-core memory floor"]
        self.assertTrue(goal[2].startswith("5 (50 ÷ 10 ms)"), goal[2])
        self.assertEqual(goal[-1], "met")

    def test_section_rewritten_in_place(self):
        with open(self.md) as f:
            text = f.read()
        self.assertTrue(text.startswith("# Before\n\nkept\n\n" + compare.BEGIN))
        self.assertTrue(text.endswith(compare.END + "\n\n## After\n\nkept too\n"))
        self.assertNotIn("old table", text)
        self.assertIn("| S1, whole command peak RSS | ≤ 300 MB |", text)
        # Remade from the saved run: the same section.
        subprocess.run([os.path.join(here, "compare"), "--load", self.saved, "--markdown", self.md, "--plot",
                        os.path.join(self.dir.name, "plot.png")],
                       check=True, capture_output=True)
        with open(self.md) as f:
            self.assertEqual(f.read(), text)

    def test_file_without_markers_is_left_alone(self):
        path = os.path.join(self.dir.name, "other.md")
        with open(path, "w") as f:
            f.write("# Not ours\n")
        with self.assertRaises(SystemExit):
            compare.write_section(path, "table\n")
        with open(path) as f:
            self.assertEqual(f.read(), "# Not ours\n")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The layer checker on small trees: a clean one passes, each kind of forbidden include fails by name."""
import collections
import contextlib
import io
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # leaves no cache beside the sources
sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

TABLE = """\
layer base
layer state base
layer ui state
layer kaggle base
layer project state
layer service kaggle project ui
layer shell service
layer dashboard shell ui
layer app dashboard shell
limit service project reader.h
limit dashboard shell dispatch.h
entry shell/repl.h app/launch.cpp
"""

# Every include here is allowed, some only through a layer's deps' deps.
CLEAN = {
    "main.cpp": '#include "app/launch.h"\n#include <vector>\n',
    "base/text.h": "#pragma once\n#include <string>\n",
    "state/paths.h": '#include "base/text.h"\n#include "paths_detail.h"\n',
    "ui/out.cpp": '#include "ui/out.h"\n#include "base/text.h"\n#include "state/paths.h"\n',
    "service/push.cpp": '#include "project/reader.h"\n#include <kaggle/client.h>\n#include "ui/out.h"\n',
    "shell/repl.cpp": '#include "shell/repl.h"\n#include "service/push.h"\n#include "base/text.h"\n',
    "dashboard/run.cpp": '#include "shell/dispatch.h"\n#include "kaggle/types.h"\n',
    "app/launch.cpp": '#include "shell/repl.h"\n#include "dashboard/run.h"\n',
    "app/app.cpp": "// #include \"shell/repl.h\" is the launcher's alone\n",
}

# (what, file added to the clean tree, text the failure must hold)
FORBIDDEN = [
    ("upward", "state/session.cpp", '#include "base/text.h"\n#include "ui/out.h"\n',
     "src/state/session.cpp:2: state may not use ui"),
    ("sideways", "kaggle/client.cpp", '#include "project/reader.h"\n', "src/kaggle/client.cpp:1: kaggle may not use project"),
    ("angle brackets", "ui/table.h", "#pragma once\n#  include <service/push.h>\n", "src/ui/table.h:2: ui may not use service"),
    ("into the top", "service/wait.cpp", '#include "app/launch.h"\n', "src/service/wait.cpp:1: service may not use app"),
    ("outside a limit", "service/run.cpp", '#include "project/writer.h"\n',
     "src/service/run.cpp:1: of project's headers, service may include only project/reader.h"),
    ("limit of the shell", "dashboard/keys.cpp", '#include "shell/builtins.h"\n',
     "src/dashboard/keys.cpp:1: of shell's headers, dashboard may include only shell/dispatch.h"),
    ("entry header elsewhere", "app/app.cpp", '\n#include "shell/repl.h"\n',
     "src/app/app.cpp:2: shell/repl.h opens the shell; outside shell, only src/app/launch.cpp may include it"),
    ("entry header from the executable", "main.cpp", '#include "shell/repl.h"\n', "src/main.cpp:1: shell/repl.h opens the shell"),
    ("undeclared folder", "extra/x.cpp", '#include "base/text.h"\n', "src/extra/ is not a declared layer"),
]


Result = collections.namedtuple("Result", "returncode stdout stderr")


def check(files, table=TABLE):
    with tempfile.TemporaryDirectory() as root:
        src = Path(root, "src")
        for name, text in files.items():
            path = src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        Path(root, "layers.txt").write_text(table)
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = check_layers.main(["check_layers.py", str(Path(root, "layers.txt")), str(src)])
        return Result(code, out.getvalue(), err.getvalue())


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        result = check(CLEAN)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)

    def test_each_forbidden_include_fails_naming_file_line_and_layer(self):
        for what, name, text, expected in FORBIDDEN:
            with self.subTest(what):
                result = check({**CLEAN, name: text})
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(expected, result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)

    def test_unusable_table_or_tree_fails(self):
        cases = [
            ("loop", {**CLEAN}, TABLE + "layer base ui\n", "loop"),
            ("undeclared dep", {**CLEAN}, TABLE + "layer cli nowhere\n", "nowhere, which is not declared"),
            ("empty table", {**CLEAN}, "", "nothing to check"),
            ("empty tree", {}, TABLE, "nothing to check"),
        ]
        for what, files, table, expected in cases:
            with self.subTest(what):
                result = check(files, table)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(expected, result.stderr)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Tests of check_layers.py on small trees of its own."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parent / 'check_layers.py'
LAYERS = """
common:
platform: common
settings: platform
audio: settings
app: audio
bench: audio
only platform/linux: src/platform
only platform/sim: src/platform tests
only */testing: tests
tests: bench
"""


def run(root):
    return subprocess.run([sys.executable, str(CHECK), '--root', str(root)], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def tree(self, files, layers=LAYERS):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        root = pathlib.Path(tmp.name)
        (root / 'tools').mkdir()
        (root / 'tools' / 'layers.txt').write_text(layers)
        for folder in ('common', 'platform', 'settings', 'audio'):
            (root / 'src' / folder).mkdir(parents=True)
        for name, text in files.items():
            path = root / name if name.split('/', 1)[0] in ('app', 'bench', 'fuzz') else root / 'src' / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return root

    def test_edges(self):
        cases = [
            # (file, its text, whether the check passes)
            ('audio/a.cpp', '#include "settings/s.h"\n', True),
            ('audio/a.cpp', '#include "common/c.h"\n', True),  # through the closure
            ('audio/a.cpp', '#include "audio/b.h"\n#include <vector>\n', True),
            ('settings/s.cpp', '#include "audio/a.h"\n', False),  # upwards
            ('common/c.h', '  #  include "platform/p.h"\n', False),
            ('audio/testing/t.cpp', '#include "common/c.h"\n', True),
            ('settings/s_test.cpp', '#include "audio/testing/t.h"\n', False),
        ]
        for name, text, passes in cases:
            with self.subTest(name=name, text=text):
                result = run(self.tree({name: text}))
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                if not passes:
                    self.assertIn(name, result.stdout)
                    self.assertIn('may not include', result.stdout)

    def test_sub_folders_and_folders_beside_src(self):
        cases = [
            # (file, its text, whether the check passes)
            ('settings/s.cpp', '#include "platform/linux/l.h"\n', False),
            ('settings/s.cpp', '#include "platform/sim/sim.h"\n', False),
            ('settings/s_test.cpp', '#include "platform/sim/sim.h"\n', True),
            ('settings/s_test.cpp', '#include "platform/linux/l.h"\n', False),
            ('platform/sim/sim.cpp', '#include "platform/linux/l.h"\n', True),
            ('platform/linux/l.cpp', '#include "platform/linux/m.h"\n', True),
            ('audio/a.cpp', '#include "audio/testing/t.h"\n', False),  # its own folder's, from program code
            ('audio/a.cpp', '#include "settings/testing/t.h"\n', False),
            ('audio/testing/t.cpp', '#include "settings/testing/u.h"\n', True),
            ('audio/testing/t.cpp', '#include "platform/sim/sim.h"\n', True),
            ('app/main.cpp', '#include "audio/a.h"\n', True),
            ('app/main.cpp', '#include "platform/sim/sim.h"\n', False),
            ('app/main.cpp', '#include "audio/testing/t.h"\n', False),
            ('bench/a_bench.cpp', '#include "audio/testing/t.h"\n', True),  # on the "tests:" line
            ('bench/a_bench.cpp', '#include "platform/linux/l.h"\n', False),
            ('fuzz/f_fuzz.cpp', '#include "common/c.h"\n', False),  # fuzz/ is not listed
        ]
        for name, text, passes in cases:
            with self.subTest(name=name, text=text):
                result = run(self.tree({name: text}))
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                if not passes:
                    shown = name if name.split('/', 1)[0] in ('app', 'bench', 'fuzz') else 'src/' + name
                    self.assertIn(shown + ':', result.stdout)

    def test_folder_beside_src_may_not_be_built_on(self):
        root = self.tree({}, layers=LAYERS.replace('audio: settings', 'audio: settings app'))
        result = run(root)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('nothing may include', result.stderr)

    def test_opening_by_name_outside_the_platform_layer_fails(self):
        cases = [
            # (file, its text, whether the check passes)
            ('settings/s.cpp', 'FILE* f = std::fopen(path.c_str(), "rb");\n', False),
            ('common/db.cpp', 'sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr);\n', False),
            ('audio/a.cpp', 'void* h = dlopen(name, RTLD_NOW);\n', False),
            ('platform/linux/f.cpp', 'FILE* f = fopen(path.c_str(), "rb");\n', True),
            ('settings/s_test.cpp', 'FILE* f = fopen(path.c_str(), "rb");\n', True),
            ('audio/testing/t.cpp', 'sf_open(path.c_str(), SFM_READ, &info);\n', True),
            ('settings/s.cpp', '// never fopen(path.c_str()) here\n', True),
            ('settings/s.cpp', 'int my_fopen_count(int);\n', True),
        ]
        for name, text, passes in cases:
            with self.subTest(name=name, text=text):
                result = run(self.tree({name: text}))
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                if not passes:
                    self.assertIn(name + ':1:', result.stdout)
                    self.assertIn('outside src/platform/', result.stdout)

    def test_unlisted_folder_fails(self):
        root = self.tree({'shell/x.cpp': '#include "common/c.h"\n'})
        result = run(root)
        self.assertEqual(result.returncode, 1)
        self.assertIn('src/shell is not in layers.txt', result.stdout)

    def test_cycle_in_the_graph_fails(self):
        root = self.tree({}, layers='common: audio\nplatform: common\nsettings: platform\naudio: settings\n')
        result = run(root)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('cycle', result.stderr)

    def test_the_project_itself_passes(self):
        result = run(CHECK.parent.parent)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == '__main__':
    unittest.main()

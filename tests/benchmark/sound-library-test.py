"""The benchmark's sound library generator (tools/benchmark/soundlibrary.py): what it writes
is what its headers say and what sox reads, at a sane level; every kind comes round in
every folder; a seed gives the same bytes whatever the number of workers, and a larger
library holds a smaller one's files; a folder that holds something is refused.

Usage: sound-library-test.py TOOLS_BENCHMARK_DIR
"""
import collections
import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, sys.argv.pop(1))
import soundlibrary  # noqa: E402

def soxFacts(path):
    """(rate, channels, frames, bits, is float) as sox reads them, and the peak and RMS level."""
    info = subprocess.run(["soxi", "-V1", path], check=True, stdout=subprocess.PIPE, text=True).stdout
    info = dict((key.strip(), value.strip()) for key, value in (line.split(":", 1) for line in info.splitlines() if ":" in line))
    stat = subprocess.run(["sox", "-V1", path, "-n", "stat"], check=True, stderr=subprocess.PIPE, text=True).stderr
    levels = dict((line.split(":")[0].strip(), float(line.split(":")[1])) for line in stat.splitlines() if "amplitude" in line)
    encoding = info["Sample Encoding"]  # "24-bit Signed Integer PCM", "32-bit Floating Point PCM", "16-bit FLAC"
    facts = (int(info["Sample Rate"]), int(info["Channels"]), int(info["Duration"].split("=")[1].split()[0]),
             int(encoding.split("-")[0]), "Floating Point" in encoding)
    return facts, levels["Maximum amplitude"], levels["RMS     amplitude"]


class SoundLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="mistwright-library-test-")
        cls.root = os.path.join(cls.scratch.name, "a")
        # Few files a folder, so that later ones go into part-NNN subfolders.
        soundlibrary.generate(cls.root, 120, seed=7, workers=2, perFolder=3, withAifcFloat=True)
        cls.files = soundlibrary.listLibrary(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def testEveryFileIsWhatItsSpecSaysAndWhatSoxReadsAtASaneLevel(self):
        self.assertEqual(len(self.files), 120)
        for index in range(120):
            spec = soundlibrary.fileSpec(7, index, True, 3)
            path = os.path.join(self.root, spec["path"])
            bits = {"int16": 16, "int24": 24, "float32": 32}[spec["encoding"]]
            expected = (spec["rate"], spec["channels"], spec["frames"], bits, spec["encoding"] == "float32")
            with self.subTest(path=spec["path"]):
                self.assertEqual(soundlibrary.audioInfo(path), expected)
                facts, peak, rms = soxFacts(path)
                self.assertEqual(facts, expected)
                self.assertLessEqual(peak, 10 ** (-12 / 20) * 1.0001)  # -12 dBFS at most: nothing clips after a filter
                self.assertGreater(peak, 10 ** (-24 / 20))
                self.assertGreater(rms, 10 ** (-50 / 20))  # sound, not silence
                self.assertTrue(0.2 <= spec["frames"] / spec["rate"] <= 2.0)

    def testTreeHasSeveralLevelsAndNoStagingLeftBehind(self):
        self.assertIn(os.path.join("ambience", "city", "night"), {os.path.dirname(name) for name in self.files})
        self.assertTrue(any("/part-" in name for name in self.files))
        for folder, subfolders, files in os.walk(self.root):
            self.assertEqual([name for name in subfolders + files if name.startswith(".")], [], folder)

    def testEveryKindRateAndChannelCountComesRoundInEveryFolder(self):
        kinds = len(soundlibrary.kinds) + 1
        combinations = kinds * len(soundlibrary.rates) * 2
        perLeaf = collections.defaultdict(list)
        for index in range(len(soundlibrary.leaves) * (combinations + 5)):
            spec = soundlibrary.fileSpec(3, index, True, 10 ** 6)
            perLeaf[os.path.dirname(spec["path"])].append((spec["container"], spec["encoding"], spec["rate"], spec["channels"]))
        self.assertEqual(len(perLeaf), len(soundlibrary.leaves))
        for leaf, dealt in perLeaf.items():
            for start in (0, 5):  # any run of files in a row, not only a folder's first
                self.assertEqual(len(set(dealt[start:start + combinations])), combinations, leaf)
                self.assertEqual(len({kind[:2] for kind in dealt[start:start + kinds]}), kinds, leaf)

    def testSameSeedSameBytesWhateverTheWorkersAndASmallerLibraryIsAPrefix(self):
        again = os.path.join(self.scratch.name, "b")
        soundlibrary.generate(again, 120, seed=7, workers=3, perFolder=3, withAifcFloat=True)
        self.assertEqual(soundlibrary.listLibrary(again), self.files)
        self.assertEqual(filecmp.cmpfiles(self.root, again, self.files, shallow=False)[1:], ([], []))

        smaller = os.path.join(self.scratch.name, "c")
        soundlibrary.generate(smaller, 40, seed=7, workers=1, perFolder=3, withAifcFloat=True)
        part = soundlibrary.listLibrary(smaller)
        self.assertEqual(len(part), 40)
        self.assertEqual(filecmp.cmpfiles(self.root, smaller, part, shallow=False)[1:], ([], []))

        other = os.path.join(self.scratch.name, "d")
        soundlibrary.generate(other, 40, seed=8, workers=1, perFolder=3, withAifcFloat=True)
        self.assertEqual(soundlibrary.listLibrary(other), part)  # same names and kinds, other sound
        self.assertEqual(filecmp.cmpfiles(smaller, other, part, shallow=False)[0], [])

    def testRefusesAFolderThatHoldsSomethingAndLeavesItAlone(self):
        def writeFile(path):
            with open(os.path.join(path, "mine.wav"), "wb") as file:
                file.write(b"keep")

        for name, make in (("a file", writeFile), ("a folder", lambda path: os.mkdir(os.path.join(path, "sub")))):
            with self.subTest(holding=name):
                folder = tempfile.mkdtemp(dir=self.scratch.name)
                make(folder)
                with self.assertRaises(SystemExit) as refusal:
                    soundlibrary.generate(folder, 5, seed=1, workers=1)
                self.assertIn("not an empty folder", str(refusal.exception))
                for inside, _, files in os.walk(folder):
                    for file in files:
                        with open(os.path.join(inside, file), "rb") as content:
                            self.assertEqual(content.read(), b"keep")
                self.assertEqual(len(list(os.walk(folder))), 2 if name == "a folder" else 1)


if __name__ == "__main__":
    unittest.main()

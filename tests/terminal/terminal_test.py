#!/usr/bin/python3
"""The programs at a real terminal: a pseudo-terminal driven by pexpect, its screen kept by
pyte as an 80 x 25 model, and shells (dash, which repairs nothing) around the programs.

Usage: terminal_test.py BIN_DIR SOURCE_DIR [TEST_NAME ...]
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pexpect
import pyte

BIN = None
SOURCE = None

ARROW_UP = "\x1b[A"
F5 = "\x1b[15~"
E_ACUTE = "é"


def environment(drives, extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SANS_")}
    env.update({"SANS_DRIVES": drives, "SANS_PICTURES": drives, "SANS_GRAPHICS": "png",
                "TERM": "xterm", "LC_ALL": "C.UTF-8", "PS1": "$ ", "ENV": ""})
    env.pop("DISPLAY", None)
    env.update(extra or {})
    return env


class Terminal:
    """A pseudo-terminal of rows x columns with a screen model of what it shows."""

    def __init__(self, command, args, drives, columns=80, rows=25, env=None):
        self.child = pexpect.spawn(command, args, cwd=drives, env=environment(drives, env),
                                   dimensions=(rows, columns), timeout=10)
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""

    def pump(self, seconds=0.3):
        """Feeds the screen with what arrives during `seconds` (or until the end)."""
        end = time.time() + seconds
        while time.time() < end:
            try:
                data = self.child.read_nonblocking(65536, timeout=0.05)
            except pexpect.TIMEOUT:
                continue
            except pexpect.EOF:
                return
            self.raw += data
            self.stream.feed(data)

    def wait_for(self, text, seconds=10):
        """Waits until `text` shows on the screen."""
        end = time.time() + seconds
        while time.time() < end:
            if any(text in line for line in self.screen.display):
                return
            self.pump(0.1)
        raise AssertionError("not on the screen: %r\n%s" % (text, "\n".join(self.lines())))

    def settle(self):
        """Reads until nothing more comes for a moment."""
        while True:
            before = len(self.raw)
            self.pump(0.3)
            if len(self.raw) == before:
                return

    def send(self, text):
        self.child.send(text.encode("utf-8"))

    def lines(self):
        return [line.rstrip() for line in self.screen.display]

    def line_with(self, text):
        for line in self.lines():
            if text in line:
                return line
        raise AssertionError("no line holds %r:\n%s" % (text, "\n".join(self.lines())))

    def cursor_line(self):
        return self.screen.display[self.screen.cursor.y].rstrip()

    def finish(self, seconds=10):
        """Waits for the end of the program; returns its exit status."""
        end = time.time() + seconds
        while self.child.isalive() and time.time() < end:
            self.pump(0.1)
        self.pump(0.1)
        self.child.close()
        return self.child.exitstatus


def box_line(text, right=62):
    """A framed line: "│", the text, blanks up to column `right`, "│"."""
    inner = "│" + text
    return inner + " " * (right - 1 - len(inner)) + "│"


def centred(column, text, right=62):
    return box_line(" " * (column - 2) + text, right)


def top(width=60):
    return "┌" + "─" * width + "┐"


def bottom(width=60):
    return "└" + "─" * width + "┘"


class Fixture(unittest.TestCase):
    """A fresh drives directory filled from one of the dialogue cases."""

    case = None

    def setUp(self):
        self.drives = tempfile.mkdtemp(prefix="sans-terminal.")
        self.addCleanup(shutil.rmtree, self.drives, True)
        if self.case:
            shutil.copytree(os.path.join(SOURCE, self.case, "drives"), self.drives,
                            dirs_exist_ok=True)

    def program(self, name, **kw):
        term = Terminal(os.path.join(BIN, name), [], self.drives, **kw)
        self.addCleanup(term.child.close, True)
        return term

    def shell(self):
        """An interactive dash with job control on the terminal."""
        term = Terminal("dash", ["-i"], self.drives)
        self.addCleanup(term.child.close, True)
        term.child.expect_exact("$ ")
        return term

    def run_in_shell(self, term, command):
        term.child.sendline(command)


GRAFEL_CASE = "tests/plotting/cases/options_menu_keys"
CORRIX_PRINTER_CASE = "tests/normalisation/cases/printer_error_waits_for_a_key_and_goes_on"
CORRIX_TRANSMISSION_CASE = "tests/normalisation/cases/transmissions_asked_until_in_range"


class GrafelKeys(Fixture):
    case = GRAFEL_CASE

    def to_variables_menu(self, term):
        term.wait_for("Taper le numéro du parametre à changer")
        term.send("0\r")
        term.wait_for("Numero du spectre . extension")
        term.send("500.3\r")
        term.wait_for("*** Choix des variables ***")
        term.settle()

    def test_a_key_without_enter_chooses(self):
        term = self.program("grafel")
        self.to_variables_menu(term)
        term.send("4")  # no Enter
        term.wait_for("Donner le numero de l'option")
        self.assertIn("X=  1*(Q** 2) * (I** 0) + 0      Y=  1*(Q** 2) * (I** 1) + 0",
                      term.lines()[0])

    def test_arrow_and_accented_letter_leave_the_next_answer_intact(self):
        for key in (ARROW_UP, F5, E_ACUTE):
            with self.subTest(key=key):
                term = self.program("grafel")
                self.to_variables_menu(term)
                term.send(key)  # not a listed key: the default, I(Q)
                term.wait_for("Donner le numero de l'option")
                term.settle()
                self.assertIn("X=  1*(Q** 1) * (I** 0) + 0", term.lines()[0])
                # Nothing of the key is left in the input or echoed: the answer is "2" alone,
                # so the logarithmic scales are asked for.
                self.assertEqual(term.cursor_line(), "Donner le numero de l'option  1")
                term.send("2\r")
                term.wait_for("Base des logarithmes:")
                self.assertEqual(term.line_with("Donner le numero"),
                                 "Donner le numero de l'option  2")

    def test_options_menu_takes_an_unknown_key_once(self):
        term = self.program("grafel")
        self.to_variables_menu(term)
        term.send("1")
        term.wait_for("Donner le numero de l'option")
        for answer, shown in [("\r", "Tracé des barres"), ("\r", "Voulez-vous le fit"),
                              ("\r", " ok (o/n)"), ("\r", "pressez")]:
            term.send(answer)
            if shown == "pressez":
                break
            term.wait_for(shown)
        # The picture is in its file only: standard error says what the program waits for.
        term.wait_for("grafel: l'image est dans son fichier ; le programme attend une touche")
        term.send("\r")  # the picture's key
        term.wait_for("Voulez vous sauvegarder")
        term.send("N\r")
        term.wait_for("*** Choix des options ***")
        term.settle()
        for key in (ARROW_UP, E_ACUTE):
            with self.subTest(key=key):
                start = len(term.raw)
                term.send(key)
                term.settle()
                sent = term.raw[start:]
                self.assertEqual(sent.count(b"\a"), 1)
                self.assertEqual(sent.count(b"*** Choix des options ***"), 1)
        term.send("0")
        self.assertEqual(term.finish(), 0)

    def test_ctrl_d_at_a_single_key_question_is_the_end_of_input(self):
        term = self.program("grafel")
        self.to_variables_menu(term)
        term.send("\x04")
        self.assertEqual(term.finish(), 3)
        # The note is on a line of its own.
        self.assertIn("grafel: fin des donnees en entree, arret du programme", term.lines())


class CorrixKeys(Fixture):
    case = CORRIX_PRINTER_CASE

    ANSWERS_TO_THE_PRINTER = ["0", "", "", "", "500", "", "1", "", "", "", "", "", "", "N", "O"]

    def to_printer_key(self, term):
        for answer in self.ANSWERS_TO_THE_PRINTER:
            term.settle()
            term.send(answer + "\r")
        term.wait_for("ALLUMER L'IMPRIMANTE ET TAPER UNE TOUCHE POUR CONTINUER")
        term.settle()

    def test_arrow_or_accented_letter_at_the_key_then_the_next_answer(self):
        for key in (ARROW_UP, E_ACUTE):
            with self.subTest(key=key):
                self.setUp()
                term = self.program("corrix", env={"SANS_PRINTER": "/dev/full"})
                self.to_printer_key(term)
                term.send(key)
                term.wait_for("Numero du spectre = -1 pour finir")
                term.settle()
                # -1 typed now is -1: the program ends (a leftover "[A" would make it an
                # identifier that does not exist).
                term.send("-1\r")
                self.assertEqual(term.finish(), 0)
                self.assertNotIn("Ce spectre n'est pas enregistré", "\n".join(term.lines()))


class CorrixTransmission(Fixture):
    case = CORRIX_TRANSMISSION_CASE

    def test_a_refused_transmission_is_erased_before_the_next_answer(self):
        term = self.program("corrix")
        for answer in ["0", "", "402", ""]:
            term.settle()
            term.send(answer + "\r")
        term.wait_for("Transmission? ")
        term.settle()
        prompt_line = "Numero du spectre . extension?     Transmission? "
        self.assertEqual(term.cursor_line() + " ", prompt_line)
        for refused, typed in [("1.5", "1"), ("1.2", "0")]:
            with self.subTest(refused=refused):
                term.send(refused + "\r")
                term.settle()
                self.assertEqual(term.cursor_line() + " ", prompt_line)
                term.send(typed)
                term.settle()
                self.assertEqual(term.cursor_line(), prompt_line + typed)
                term.send("\x7f")  # erased again before Enter: the next one is refused too
        term.send("1\r")
        term.wait_for("CELLULE VIDE OU FAISCEAU VIDE")


class MenuScreens(Fixture):
    """The menus cell for cell, against the layout they are drawn from."""

    case = GRAFEL_CASE

    def assert_screen_starts(self, term, expected):
        self.assertEqual(term.lines()[:len(expected)], expected)

    def test_corrix_parameter_menu(self):
        term = self.program("corrix")
        term.wait_for("Tapez le numéro à changer")
        term.settle()
        self.assert_screen_starts(term, [
            top(),
            centred(15, " ***** CORRIX modifié B4C en temps ***** "),
            box_line(""),
            box_line(" 1 - Nom de la manip                              : TOZI"),
            box_line(" 2 - Volume ou les fichiers doivent etre lus      : C"),
            box_line(" 3 - CREATION DE FICHIER DE FORMAT XX1111.E11     : N"),
            box_line(""),
            box_line(" 0 - SUITE DU PROGRAMME"),
            bottom(),
            "Tapez le numéro à changer",
        ])
        self.assertEqual((term.screen.cursor.y, term.screen.cursor.x), (9, 26))

    def test_grafel_menus(self):
        term = self.program("grafel")
        term.wait_for("Taper le numéro du parametre à changer")
        term.settle()
        self.assert_screen_starts(term, [
            top(),
            centred(15, "  *** Programme de Traitement (06/04/1998) *** "),
            box_line(""),
            box_line("  1 - Carte graphique                      : VGA, Paradise"),
            box_line("  2 - Nom de la manip                      : TOLA"),
            box_line("  3 - Volume de lecture des fichiers       : C"),
            box_line("  4 - Nombre de spectres à traiter         : 1"),
            box_line("  5 - Nombre de points à suppimer au début : 0"),
            box_line("  6 - Tracé de Symbole (S) ou Continu (C)  : S"),
            box_line("  0 - Suite du programme"),
            box_line(""),
            box_line(" -1 - FIN"),
            box_line(""),
            bottom(),
            "Taper le numéro du parametre à changer",
        ])
        term.send("0\r")
        term.wait_for("Numero du spectre . extension")
        term.send("500.3\r")
        term.wait_for("*** Choix des variables ***")
        term.settle()
        self.assert_screen_starts(term, [
            top(),
            centred(17, "*** Choix des variables ***"),
            box_line("     I en fonction de Q       --> Taper 1 (par défaut)"),
            box_line("     I en fonction de Q2      --> Taper 2"),
            box_line("   1/I en fonction de Q2      --> Taper 3"),
            box_line("   IQ2 en fonction de Q2      --> Taper 4"),
            box_line("   C/I en fonction de Q2      --> Taper 5"),
            box_line("   IQ2 en fonction de Q       --> Taper 6"),
            box_line("   IQ4 en fonction de Q4      --> Taper 7"),
            box_line("    IQ en fonction de Q       --> Taper 8"),
            box_line("  IQ^a en fonction de Q^a     --> Taper 9"),
            box_line("   Autres                     --> Taper 0"),
            box_line(""),
            bottom(),
        ])
        term.send("1")
        term.wait_for("Donner le numero de l'option")
        for answer in ["\r", "\r", "\r", "\r"]:
            term.settle()
            term.send(answer)
        term.settle()
        term.send("\r")
        term.wait_for("Voulez vous sauvegarder")
        term.send("N\r")
        term.wait_for("*** Choix des options ***")
        term.settle()
        self.assert_screen_starts(term, [
            top(),
            centred(15, "  *** Choix des options *** "),
            box_line(""),
            box_line(" Mêmes spectres, mêmes variables, nouveau tracé  >> Taper 1"),
            box_line(" Mêmes spectres, mêmes variables, nouveau fit    >> Taper 2"),
            box_line(" Mêmes spectres, autres variables                >> Taper 3"),
            box_line(" Mêmes spectres, mêmes variables, même fit,  "),
            box_line("                                nouveau tracé    >> Taper 4"),
            box_line(" Même tracé sans les barres d' erreurs           >> Taper 5"),
            box_line(" Autres spectres                                 >> Taper 6"),
            box_line(""),
            box_line(" Fin                                             >> Taper 0"),
            box_line(""),
            bottom(),
        ])
        term.send("0")
        self.assertEqual(term.finish(), 0)


class TerminalRestored(Fixture):
    """Ctrl-C and Ctrl-Z at single-key questions, under dash, which repairs nothing."""

    case = GRAFEL_CASE

    def grafel_at_variables(self, sh):
        self.run_in_shell(sh, os.path.join(BIN, "grafel"))
        sh.wait_for("Taper le numéro du parametre à changer")
        sh.send("0\r")
        sh.wait_for("Numero du spectre . extension")
        sh.send("500.3\r")
        sh.wait_for("*** Choix des variables ***")
        sh.settle()

    def status_and_settings(self, sh):
        """The last status and whether `stty -g` now reads as in the file `before`."""
        sh.child.sendline('echo "status=$?"; stty -g > after; cmp -s before after && echo SAME')
        sh.child.expect(r"status=(\d+)")
        status = int(sh.child.match.group(1))
        same = sh.child.expect(["SAME", r"\$ "]) == 0
        return status, same

    def test_ctrl_c_at_single_key_questions(self):
        sh = self.shell()
        sh.child.sendline("stty -g > before")
        sh.child.expect_exact("$ ")
        self.grafel_at_variables(sh)
        sh.child.sendintr()
        self.assertEqual(self.status_and_settings(sh), (130, True))

        shutil.copytree(os.path.join(SOURCE, CORRIX_PRINTER_CASE, "drives"), self.drives,
                        dirs_exist_ok=True)
        sh.child.sendline("SANS_PRINTER=/dev/full " + os.path.join(BIN, "corrix"))
        for answer in CorrixKeys.ANSWERS_TO_THE_PRINTER:
            sh.settle()
            sh.send(answer + "\r")
        sh.child.expect_exact("TAPER UNE TOUCHE POUR CONTINUER")
        time.sleep(0.3)
        sh.child.sendintr()
        self.assertEqual(self.status_and_settings(sh), (130, True))

    def test_sigterm_and_sighup_restore_too(self):
        for signal_name, status in [("TERM", 143), ("HUP", 129)]:
            with self.subTest(signal=signal_name):
                sh = self.shell()
                sh.child.sendline("stty -g > before")
                sh.child.expect_exact("$ ")
                self.grafel_at_variables(sh)
                # The shell's child, the program.
                child = subprocess.run(["pgrep", "-P", str(sh.child.pid)], check=True,
                                       capture_output=True, text=True).stdout.split()
                self.assertEqual(len(child), 1)
                os.kill(int(child[0]), getattr(signal, "SIG" + signal_name))
                self.assertEqual(self.status_and_settings(sh), (status, True))
                sh.child.close(True)

    def test_ctrl_z_then_fg_keeps_single_keys(self):
        sh = self.shell()
        sh.child.sendline("stty -g > before")
        sh.child.expect_exact("$ ")
        self.grafel_at_variables(sh)
        sh.child.sendcontrol("z")
        sh.child.expect("Stopped")
        sh.child.expect_exact("$ ")
        # Stopped, the terminal is as the shell left it.
        sh.child.sendline("stty -g > stopped; cmp -s before stopped && echo SAME-STOPPED")
        sh.child.expect_exact("SAME-STOPPED")
        sh.child.expect_exact("$ ")
        sh.child.sendline("fg")
        sh.child.expect_exact("grafel")
        time.sleep(0.5)
        # Back in the raw mode: one key without Enter, not echoed.
        sh.send("4")
        sh.wait_for("Donner le numero de l'option")
        sh.settle()
        self.assertNotIn("4", sh.cursor_line())
        sh.child.sendintr()
        self.assertEqual(self.status_and_settings(sh), (130, True))


class SmallThings(Fixture):
    case = GRAFEL_CASE
    PROGRAMS = ["tessel", "rondelb", "arcuat", "kopia", "corrix", "grafel"]

    def test_help_per_program(self):
        texts = {}
        for name in self.PROGRAMS:
            with self.subTest(program=name):
                long = subprocess.run([os.path.join(BIN, name), "--help"], capture_output=True,
                                      text=True, check=True).stdout
                short = subprocess.run([os.path.join(BIN, name), "-h"], capture_output=True,
                                       text=True, check=True).stdout
                self.assertEqual(long, short)
                self.assertTrue(long.startswith(name + " : "))
                for line in long.splitlines():
                    self.assertLessEqual(len(line), 80, line)
                self.assertIn("SANS_DRIVES", long)
                self.assertEqual("SANS_GRAPHICS" in long, name in ("tessel", "grafel"))
                self.assertEqual("SANS_PRINTER" in long, name in ("rondelb", "arcuat", "corrix"))
                texts[name] = long
        self.assertEqual(len(set(texts.values())), len(self.PROGRAMS))

    def test_end_of_input_note_on_a_line_of_its_own(self):
        term = self.program("corrix")
        term.wait_for("Tapez le numéro à changer")
        term.settle()
        term.send("\x04")  # Ctrl-D at the prompt of a line question
        self.assertEqual(term.finish(), 3)
        lines = term.lines()
        row = lines.index("Tapez le numéro à changer")
        self.assertEqual(lines[row + 1], "corrix: fin des donnees en entree, arret du programme")

    def test_narrow_terminal_is_noted(self):
        term = self.program("corrix", columns=60)
        term.wait_for("corrix: terminal de 60 colonnes, les ecrans en demandent 80", 5)
        term.child.sendintr()
        self.assertEqual(term.finish(), 130)
        wide = self.program("corrix", columns=120)
        wide.wait_for("Tapez le numéro à changer")
        self.assertNotIn("demandent 80", "\n".join(wide.lines()))

    def test_a_drive_not_ready_is_explained_once(self):
        missing = os.path.join(self.drives, "nowhere")
        cases = [({"SANS_DRIVES": missing},
                  "kopia: lecteur E: %s/E n'existe pas (SANS_DRIVES=%s)" % (missing, missing)),
                 ({}, "kopia: lecteur E: %s/E n'existe pas "
                      "(SANS_DRIVES non defini : le repertoire courant)" % self.drives)]
        for env, note in cases:
            with self.subTest(env=env):
                run_env = environment(self.drives, env)
                if not env:
                    del run_env["SANS_DRIVES"]
                answers = "\n\n512\n512\n-1\n"
                result = subprocess.run([os.path.join(BIN, "kopia")], input=answers,
                                        capture_output=True, text=True, cwd=self.drives,
                                        env=run_env)
                self.assertEqual(result.stderr.count(note), 1, result.stderr)


class LineAnswers(Fixture):
    """Line answers at a terminal: keys that are no text, Ctrl-Z and fg, a file-size limit."""

    def rawrun(self, run):
        os.makedirs(os.path.join(self.drives, "C", "DATA"), exist_ok=True)
        subprocess.run([os.path.join(BIN, "rawrun"),
                        os.path.join(self.drives, "C", "DATA", "ZI%04d.DAT" % run), "--n", "64",
                        "--run", "%04d" % run, "--title", "TOZI", "--sample", "E",
                        "--time", "600", "--monitor", "1000", "--date", "12-22-2026",
                        "--flat", "40"], check=True)

    def test_arrow_then_c_at_the_volume_question_is_c(self):
        self.rawrun(500)
        term = self.program("rondelb")
        term.wait_for("NOM DE LA MANIP")
        term.send("TOZI\r")
        term.wait_for("SONT STOCKES ex:A B C")
        term.send(ARROW_UP + "C\r")
        # The run range typed with a left and a right arrow in it.
        answers = ["", "N", "N", "1,0", "2,32", "3,32", "4,1", "5,5", "6,6", "7,1", "8,0", "9,4",
                   "0", "O", "", "5" + "\x1b[D\x1b[C" + "00", "T", "N"]
        for answer in answers:
            term.settle()
            term.send(answer + "\r")
        self.assertEqual(term.finish(), 0)
        self.assertIn(b"ON A TROUVE LE FICHIER C:\\DATA\\ZI0500.DAT", term.raw)
        self.assertTrue(os.path.exists(os.path.join(self.drives, "C", "DATA", "ZI0500.00")))

    def test_ctrl_z_then_fg_shows_the_question_again(self):
        sh = self.shell()
        self.run_in_shell(sh, os.path.join(BIN, "tessel"))
        sh.wait_for("64*64:(1)")
        sh.settle()
        sh.child.sendcontrol("z")
        sh.child.expect("Stopped")
        sh.child.expect_exact("$ ")
        sh.send("clear\r")
        sh.settle()
        self.assertFalse(any("64*64:(1)" in line for line in sh.lines()))
        sh.send("fg\r")
        sh.wait_for("64*64:(1)")
        # The program reads the answer as before the stop.
        sh.send("1\r")
        sh.wait_for("OPTION  ?")
        sh.send("1\r")
        sh.wait_for("Stop - Program terminated.")

    def test_file_size_limit_is_a_write_error(self):
        os.makedirs(os.path.join(self.drives, "C", "DATA"))
        sh = self.shell()
        # 4 blocks of 512 bytes: less than the 4162 bytes of a 128 x 128 mask. Python ignores
        # SIGXFSZ and its children inherit that: the program gets the default action back.
        self.run_in_shell(sh, "ulimit -f 4; env --default-signal=XFSZ " +
                          os.path.join(BIN, "tessel") + "; echo status=$?")
        for answer in ["", "2", "5", "1,1", "-1", "1", "NEW", ""]:
            sh.settle()
            sh.send(answer + "\r")
        sh.wait_for("ERREUR ECRITURE FICHIER MASQUE")
        sh.wait_for("DONNEZ UN NOM AU FICHIER MASQUE")
        self.assertFalse(os.path.exists(os.path.join(self.drives, "C", "DATA", "NEW")))
        sh.send("\r")  # no name: the stop code 10
        sh.child.expect(r"status=(\d+)")
        self.assertEqual(int(sh.child.match.group(1)), 10)


def main():
    global BIN, SOURCE
    BIN = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the workbench's help pages from topics.txt.

Every example runs under the tamrin command (TAMRIN, default build/cli/tamrin)
in an empty directory, and its output goes on the page, so the pages show
what this system does. Run it again after a change in the language or in
topics.txt:  docs/help/make_help.py
"""
import html
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TAMRIN = os.environ.get("TAMRIN", os.path.join(ROOT, "build", "cli", "tamrin"))

ALIASES = {
    "_CD": "DOSCD", "_CHDIR": "DOSCHDIR", "_CHMOD": "DOSCHMOD", "_CREAT": "DOSCREAT", "_DEL": "DOSDEL",
    "_DIR": "DOSDIR", "_DIRCLOSE": "DOSDIRCLOSE", "_DIRPOS": "DOSDIRPOS", "_DISK": "DOSDISK",
    "_DRIVE": "DOSDRIVE", "GETENV": "DOSENV", "_FNAME": "DOSFNAME", "_SYSMEM": "DOSMEM",
    "_MKDIR": "DOSMKDIR", "_PATHFIND": "DOSPATHFIND", "_GETPID": "DOSPID", "_RENAME": "DOSRENAME",
    "_RMDIR": "DOSRMDIR", "_OSVERSION": "DOSVERSION", "_VOLUME": "DOSVOLUME",
    "GETENVSIZE": "DOSENVSIZE", "_FDATE": "DOSFDATE", "_ISDEV": "DOSISDEV", "_ISDIR": "DOSISDIR",
}

# Pages not named after their topic; the index links them, and the
# workbench finds a word's page through the index when there is no page of
# its name.
PAGE_NAMES = {"FILESPEC": "file_parts"}

STYLE = """<style>
body { font-family: sans-serif; margin: 12px 18px; }
h1 { color: #1f3fbf; margin-bottom: 2px; }
.kind { color: #666; margin-top: 0; }
pre { background: #f4f4f4; border: 1px solid #ddd; padding: 6px 10px; }
pre.out { background: #fbfbef; }
td { padding: 1px 10px 1px 0; vertical-align: top; }
</style>"""


def page(title, body):
    return ("<html><head><meta charset=\"utf-8\"><title>%s</title>%s</head><body>\n%s\n"
            "<p><a href=\"index.html\">Contents</a></p></body></html>\n" % (html.escape(title), STYLE, body))


def run(program):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "example.rex")
        with open(path, "w", encoding="latin-1") as f:
            f.write(program + "\n")
        env = dict(os.environ, ZENDRIK_REGISTRY_DIR=os.path.join(d, "registry"))
        p = subprocess.run([TAMRIN, "example.rex"], cwd=d, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
        return (p.stdout + p.stderr).decode("latin-1")


def read_topics():
    sections = {}
    current = None
    with open(os.path.join(HERE, "topics.txt"), encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                current = line.strip("[]")
                sections[current] = []
                continue
            name, syntax, text, example = line.split("|")
            sections[current].append((name, syntax, text, example))
    return sections


def write(name, text):
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        f.write(text)


def main():
    sections = read_topics()
    kinds = {"instructions": ("Keyword instruction", 100), "functions": ("Built-in function", 200)}
    contexts = []
    index_rows = {}
    for section, topics in sections.items():
        kind, base = kinds[section]
        rows = []
        for k, (name, syntax, text, example) in enumerate(topics):
            context = base + k
            file_name = PAGE_NAMES.get(name, name.lower()) + ".html"
            if section == "instructions" and name in [t[0] for t in sections["functions"]]:
                file_name = name.lower() + "_instruction.html"
            output = run(example.replace("; ", "\n"))
            syntaxes = "\n".join(s.strip() for s in syntax.split(" ; "))
            body = ("<h1 id=\"c%d\">%s</h1><p class=\"kind\">%s</p>\n<pre>%s</pre>\n<p>%s</p>\n"
                    "<h3>Example</h3>\n<pre>%s</pre>\n<p>shows</p>\n<pre class=\"out\">%s</pre>" %
                    (context, html.escape(name), kind, html.escape(syntaxes), html.escape(text),
                     html.escape(example.replace("; ", "\n")), html.escape(output.rstrip("\n"))))
            if section == "instructions" and file_name.endswith("_instruction.html"):
                body += "<p>See also the <a href=\"%s.html\">%s function</a>.</p>" % (name.lower(), name)
            if section == "functions" and os.path.exists(os.path.join(HERE, name.lower() + "_instruction.html")):
                body += "<p>See also the <a href=\"%s_instruction.html\">%s instruction</a>.</p>" % (
                    name.lower(), name)
            write(file_name, page(name, body))
            contexts.append("%d %s" % (context, file_name))
            rows.append("<tr><td><a href=\"%s\">%s</a></td><td>%s</td></tr>" %
                        (file_name, html.escape(name), html.escape(text.split(". ")[0].rstrip(".")) + "."))
        index_rows[section] = rows
    for alias, target in ALIASES.items():
        write(alias.lower() + ".html", page(alias, "<h1>%s</h1><p>%s is another name of <a href=\"%s.html\">%s</a>."
                                            "</p>" % (alias, alias, target.lower(), target)))
    write("contexts.txt", "\n".join(contexts) + "\n")
    write("index.html", page("Orvane Help", (
        "<h1>Orvane Help</h1><p>The REXX language as Tamrin runs it. Press F1 in the editor on a keyword or a "
        "function name to open its page; after an error, F1 opens the <a href=\"messages.html\">messages</a>."
        "</p><p><a href=\"learn.html\">Learning REXX</a> &middot; <a href=\"messages.html\">Messages</a> "
        "&middot; <a href=\"api.html\">The programming interface</a> &middot; <a href=\"using.html\">Using "
        "help</a></p>\n<h2>Keyword instructions</h2><table>%s</table>\n<h2>Built-in functions</h2><table>%s"
        "</table>" % ("\n".join(index_rows["instructions"]), "\n".join(index_rows["functions"])))))

    errors = run("do n = 1 to 99\n  t = errortext(n)\n  if t <> '' then say n t\nend")
    rows = []
    for line in errors.splitlines():
        n, _, text = line.partition(" ")
        rows.append("<tr><td id=\"error%s\">%s</td><td>%s</td></tr>" % (n, n, html.escape(text)))
    orv = [
        ("ORV501", "The engine library could not run the program at all (it returned a failure code)."),
        ("ORV502", "The editor's text could not be taken for the run."),
        ("ORV503", "A program handed to the workbench to run could not be read."),
        ("ORV509", "A program is running; wait for it to end, or stop it with Stop Execution (Ctrl+C)."),
        ("ORV510", "A program is running and the workbench was asked to close: Yes stops the program and "
                   "closes the workbench when it has ended."),
        ("ORV514", "Syntax Check found no error."),
        ("ORV516", "The editor window could not be made; the workbench ends."),
        ("ORV518", "The file is larger than the editor holds; Yes loads it to be run from disk only."),
        ("ORV519", "The text shown for a file that is run from disk only: its first 2048 bytes."),
        ("ORV520", "The file is larger than the editor holds and run-only loading is off (AllowPseudoSource 0)."),
        ("ORV521", "An options dialog could not be opened."),
        ("ORV522, ORV523", "The open or save dialog failed."),
        ("ORV530 to ORV538", "A program file could not be opened: not found (532), no such path (533), too "
                             "many open files (534), access denied (535), no memory (538), other (530)."),
        ("ORV550", "Execute was chosen with an empty editor: there is no program to run."),
        ("ORV551", "Save found nothing to write: the program runs from disk and no object code is held."),
    ]
    orv_rows = ["<tr><td>%s</td><td>%s</td></tr>" % (html.escape(a), html.escape(b)) for a, b in orv]
    write("messages.html", page("Messages", (
        "<h1>Messages</h1><h2 id=\"rexx\">REXX errors</h2><p>A run that ends in an error reports \"Error n on "
        "line l of program: text\"; the workbench selects the line and shows the text on the status line."
        "</p><table>%s</table>\n<h2 id=\"orv\">Workbench messages</h2><table>%s</table>" %
        ("\n".join(rows), "\n".join(orv_rows)))))

    write("using.html", page("Using help", (
        "<h1>Using help</h1><p>F1 in the editor opens the page of the word at the caret (or of the selected "
        "text): every keyword instruction and built-in function has one. After a run ended in an error, F1 "
        "opens the list of messages instead. A number stored under the word's name in the Orvane settings "
        "section opens the page with that help context. Links move between pages; the Help menu opens the "
        "contents.</p>")))
    write("learn.html", page("Learning REXX", (
        "<h1>Learning REXX</h1><p>A REXX program is a sequence of clauses, one per line or separated by "
        "semicolons. Variables need no declaration; every value is a string, and strings that look like "
        "numbers take part in arithmetic with NUMERIC DIGITS precision.</p><pre>%s</pre><p>Press F5 to run "
        "the program in the editor; SAY writes to the console window, PULL reads from it. Run with Trace "
        "shows each clause as it runs. Errors select their line in the editor.</p>"
        "<p>Next: <a href=\"say.html\">SAY</a>, <a href=\"parse.html\">PARSE</a>, "
        "<a href=\"do.html\">DO</a>, <a href=\"if.html\">IF</a>, <a href=\"call.html\">CALL</a>.</p>" %
        html.escape("/* a first program */\nsay 'What is your name?'\npull name\nsay 'Hello,' name\n"
                    "do i = 1 to 3\n  say i '*' i '=' i * i\nend"))))
    write("api.html", page("The programming interface", (
        "<h1>The programming interface</h1><p>Programs in C and C++ run REXX through libtamrin.so and "
        "include/rexxsaa.h: RexxStart runs a program (from a file or from text in storage, with its saved "
        "object code), RexxRegisterSubcomExe and RexxRegisterFunctionExe add command environments and "
        "functions, RexxRegisterExitExe adds system exits (the workbench uses the halt exit to stay "
        "responsive and to stop programs), RexxVariablePool reads and sets a running program's variables, "
        "RexxSetHalt stops it, and the queue calls reach the external data queues. RexxAppendObjectToFile "
        "saves compiled code behind a program's source; RexxGetObjectFromFile reads it back.</p>")))


if __name__ == "__main__":
    sys.exit(main())

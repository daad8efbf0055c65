#!/usr/bin/env python3
"""The rooms of src/ and their order. A file may include a header of its own
room or of a room below it, never one above: then every room can be read,
built and tested with only what lies beneath it. Prints each include line that
points up (or names a folder that has no place below) and exits 1.

    python3 scripts/check-layers.py [SRC_DIR]
"""
import os
import re
import sys

# From the bottom up; one line per room. A folder of src/ is in the room whose
# name is its longest matching prefix.
ROOMS = [
    ("text", "Unicode text: normalisation, ICU regex, grapheme and case helpers, compact and phonetic keys"),
    ("core/base", "log, main-thread queue, clocks, workers, cancellation, paths, JSON and settings files"),
    ("core/qt", "the Qt side of the main-thread queue and of file-descriptor watches"),
    ("core/types", "records and enumerations every subsystem shares: settings values, vocabulary, ids"),
    ("core/settings", "the settings store's labels, key names, model choice and the personal vocabulary files"),
    ("platform", "each desktop facility: its interface, the Linux implementation and a fake for tests"),
    ("pipeline", "the rule pipeline from transcript to text, and the engine interfaces it drives"),
    ("services", "what the application state asks of the engines: the service interfaces and the dictation phase"),
    ("cleanup", "HTTP, model downloads and offline copies, prompts, styles and the language-model engines"),
    ("packs", "word packs, their signed files and lexicon, the pack service, coding projects"),
    ("records", "history, notes, usage statistics and their exports"),
    ("sync", "encrypted sync of the records and settings through the sync folder"),
    ("corrections", "corrections, suggestions, import plans, transfer files and the backup"),
    ("audio", "recording, devices, sound effects, the speech engine and chunked dictation"),
    ("input", "trigger keys, shortcuts, keyboard layouts, typing and the text inserter"),
    ("support", "crash records, the diagnostic report, feedback, mail and updates"),
    ("state", "the orchestration: application state, dictation road and options, permissions, the program's rule passes"),
    ("help", "the guide's documents and the guided tour"),
    ("eval", "the headless evaluation mode"),
    ("ui/kit", "the blocks every page is built of, the page table and the file dialogs"),
    ("ui/guide", "the guide window and the tour"),
    ("ui/onboarding", "the welcome window and its steps"),
    ("ui/coding", "the coding projects page"),
    ("ui/data", "overview, dashboard and history"),
    ("ui/datapage", "the data page: backup, restore, sync"),
    ("ui/feedback", "the feedback window"),
    ("ui/notes", "the notes page"),
    ("ui/packages", "the packages page"),
    ("ui/settings", "the settings pages"),
    ("ui/vocabulary", "dictionary, snippets, suggestions and import previews"),
    ("ui/tray", "the tray menu, the recording indicator and the quick panels"),
    ("ui/window", "the main window, its sidebar and its pages"),
    ("app", "the program: start, wiring of every room, preview mode and its tools"),
]

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def room_of(path, rank):
    """The room of a path relative to src/ ("core/base/log.h"), or None."""
    best = None
    for name in rank:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    src = os.path.normpath(src)
    rank = {name: i for i, (name, _) in enumerate(ROOMS)}
    tops = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    faults = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith((".h", ".hpp", ".cpp", ".cc", ".inc")):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            here = room_of(rel, rank)
            if here is None:
                faults.append(f"src/{rel}: its folder has no room in the order (add it to ROOMS in scripts/check-layers.py)")
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                for n, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1).split("/")[0] not in tops:
                        continue
                    target = room_of(m.group(1), rank)
                    if target is None:
                        faults.append(f"src/{rel}:{n}: includes \"{m.group(1)}\", which lies in no room")
                    elif rank[target] > rank[here]:
                        faults.append(f"src/{rel}:{n}: {here} includes \"{m.group(1)}\" of {target}, a room above it")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the order of rooms (lowest first):")
        for name, what in ROOMS:
            print(f"  {name:14} {what}")
        return 1
    print(f"layers: every include of src/ points down ({len(ROOMS)} rooms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Copies FOLDER into RECEIVER with the control, then clears FOLDER and lets the control's
timer remove it.     copy_and_clear.py FOLDER RECEIVER"""
import sys

import ostrel

folder, receiver = sys.argv[1:3]
show_box = lambda caption, prompt: print(f"[{caption}] {prompt}")  # noqa: E731
with ostrel.Dispatch("Ostrel.Quorvane", message_box=show_box) as control, \
        ostrel.on_change(control, lambda name: print("changed", name)):
    control.FolderName, control.FolderCopyReceiver = folder, receiver
    print("size", control.ShowSizeFolder(), "type", control.FolderType())
    control.FolderCopy()
    control.DelFolder()
    print("cleared; removed by the tick:", ostrel.run_until_idle())

#!/usr/bin/python3
"""Clears FOLDER with the control and lets its timer remove it on asyncio's loop while another
task counts.     clear_on_asyncio.py FOLDER"""
import asyncio
import os
import sys

import ostrel
import ostrel.asyncio


async def main(folder):
    turns = 0

    async def count():
        nonlocal turns
        while True:
            turns += 1
            await asyncio.sleep(0.01)
    counter = asyncio.ensure_future(count())
    with ostrel.Dispatch("Ostrel.Quorvane") as control:
        control.FolderName = folder
        control.DelFolder()  # empties the folder now; the control's timer removes it
        print("emptied, still there:", os.path.isdir(folder))
        await ostrel.asyncio.idle()
    counter.cancel()
    print("removed by the tick:", not os.path.exists(folder), "| the counter ran:", turns > 1)

asyncio.run(main(sys.argv[1]))

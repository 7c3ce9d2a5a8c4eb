#!/usr/bin/python3
"""Lists FOLDER's files with their sizes through the file-system service's collections, then
reads FOLDER/a.txt through a text stream.     walk_folder.py FOLDER"""
import inspect
import sys

import ostrel

folder_path = sys.argv[1]
with ostrel.Dispatch("Scripting.FileSystemObject") as fso:
    folder = fso.GetFolder(folder_path)
    for file in sorted(folder.Files, key=lambda file: file.Name):
        print(file.Name, file.Size)
    print(len(folder.SubFolders), "folder(s); a.txt has", folder.Files("a.txt").Size, "bytes")
    print("OpenTextFile" + str(inspect.signature(fso.OpenTextFile)))
    stream = fso.OpenTextFile(folder_path + "/a.txt", iomode=ostrel.constants.ForReading)
    print(repr(stream.ReadAll()))
    stream.Close()

Begin Ostrel.Quorvane Quorvane1
   m_FileName = "a.txt"
   Left = 240
   Top = 240
End
' between
Begin Ostrel.Quorvane Quorvane2
   End = 1
   m_FolderName = "C:\Data\"
End

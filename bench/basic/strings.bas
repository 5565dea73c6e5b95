Dim s As String = "The quick brown fox jumps over the lazy dog"
Dim total As Integer
Dim acc As String
Dim part As String
For i As Integer = 1 To 1000000
  part = Mid(s, (i Mod 30) + 1, 5)
  total = total + InStr(s, part) + (i Mod 7) * 2
  acc = acc + Left(part, 1)
  If Len(acc) > 1000 Then acc = ""
Next
Print Str(total) + " " + Str(Len(acc))

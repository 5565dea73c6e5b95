Dim inputData, resultData As String
inputData = Input("")
resultData = Uppercase(NthField(inputData, ",", 2)) + Str(Len(inputData))
Print resultData

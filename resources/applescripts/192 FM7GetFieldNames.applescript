-- Answers the layout's field names, comma-separated, then ";" and their types in the same
-- order (a repeating field's type ends in "rFxd" and one more character).
on run argv
	set {dbPath, dbName, layoutName} to argv
	try
		with timeout of 120 seconds
			tell application "FileMaker Pro"
				if not (exists database dbName) then open (POSIX file dbPath as alias)
				tell layout layoutName of database dbName
					set names to name of every field
					set kinds to {}
					repeat with fieldName in names
						set fieldInfo to (protection of field (contents of fieldName)) as text
						if (repeat size of field (contents of fieldName)) > 1 then
							set end of kinds to fieldInfo & "rFxd" & "1"
						else
							set end of kinds to fieldInfo
						end if
					end repeat
				end tell
			end tell
		end timeout
		set AppleScript's text item delimiters to ","
		set reply to (names as text) & ";" & (kinds as text)
		set AppleScript's text item delimiters to ""
		return reply
	on error errMsg number errNum
		set AppleScript's text item delimiters to ""
		return my failure(errNum, errMsg)
	end try
end run

on failure(errNum, errMsg)
	set mark to ASCII character 3
	if errNum is in {-128, -10006} then set errMsg to errNum as text
	return mark & (errNum as text) & mark & errMsg
end failure

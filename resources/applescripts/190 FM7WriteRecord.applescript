-- Stores the values (field-separated, in the order of the layout's fields; repetitions
-- sub-field-separated) into the record with the id. Answers "OK".
on run argv
	set {dbPath, dbName, layoutName, recordId, recordValues, fieldSep, subSep} to argv
	try
		set AppleScript's text item delimiters to fieldSep
		set fieldValues to text items of recordValues
		set AppleScript's text item delimiters to ""
		with timeout of 120 seconds
			tell application "FileMaker Pro"
				if not (exists database dbName) then open (POSIX file dbPath as alias)
				tell layout layoutName of database dbName
					set target to record ID (recordId as integer)
					set fieldNames to name of every field
					repeat with i from 1 to count of fieldNames
						if i > (count of fieldValues) then exit repeat
						set value to item i of fieldValues
						if value contains subSep then
							set AppleScript's text item delimiters to subSep
							set value to text items of value
							set AppleScript's text item delimiters to ""
						end if
						set cell (item i of fieldNames) of target to value
					end repeat
				end tell
			end tell
		end timeout
		return "OK"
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

-- Reads the first record of the layout whose key field matches the key value (the whole
-- value, or its start when the match is not exact). Answers the record's id and its values in
-- the order of the layout's fields, each after a field separator; repetitions are joined by
-- the sub-field separator. No match: the failure reply of -1728.
on run argv
	set {dbPath, dbName, layoutName, keyField, keyValue, exactMatch, fieldSep, subSep} to argv
	try
		with timeout of 120 seconds
			tell application "FileMaker Pro"
				if not (exists database dbName) then open (POSIX file dbPath as alias)
				tell layout layoutName of database dbName
					if exactMatch is "true" then
						set found to ID of every record whose cell keyField is keyValue
					else
						set found to ID of every record whose cell keyField starts with keyValue
					end if
					if found is {} then error "No matching record" number -1728
					set recordId to item 1 of found
					set reply to recordId as text
					repeat with cellValue in (cellValue of every cell of record ID recordId)
						set reply to reply & fieldSep & my joined(contents of cellValue, subSep)
					end repeat
				end tell
			end tell
		end timeout
		return reply
	on error errMsg number errNum
		return my failure(errNum, errMsg)
	end try
end run

on joined(cellValue, subSep)
	if class of cellValue is not list then return cellValue as text
	set AppleScript's text item delimiters to subSep
	set reply to cellValue as text
	set AppleScript's text item delimiters to ""
	return reply
end joined

-- Chr(3), the error number, Chr(3), the detail (the number itself for a cancel or a field
-- that could not be written, which the program looks for there).
on failure(errNum, errMsg)
	set mark to ASCII character 3
	if errNum is in {-128, -10006} then set errMsg to errNum as text
	return mark & (errNum as text) & mark & errMsg
end failure

-- Makes a new record of the layout with the key value in its key field and answers its id and
-- values as a read does; answers nothing when duplicates are not allowed and a record already
-- holds the key value.
on run argv
	set {dbPath, dbName, layoutName, keyField, keyValue, allowDuplicates, fieldSep, subSep} to argv
	try
		with timeout of 120 seconds
			tell application "FileMaker Pro"
				if not (exists database dbName) then open (POSIX file dbPath as alias)
				tell layout layoutName of database dbName
					if allowDuplicates is not "true" then
						if (ID of every record whose cell keyField is keyValue) is not {} then return ""
					end if
					set newRecord to create new record with data {}
					set cell keyField of newRecord to keyValue
					set recordId to ID of newRecord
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

on failure(errNum, errMsg)
	set mark to ASCII character 3
	if errNum is in {-128, -10006} then set errMsg to errNum as text
	return mark & (errNum as text) & mark & errMsg
end failure

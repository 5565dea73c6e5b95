-- Deletes the records of the layout whose key field matches the key value (the whole value,
-- or its start when the match is not exact). Answers the number deleted.
on run argv
	set {dbPath, dbName, layoutName, keyField, keyValue, exactMatch} to argv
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
					repeat with recordId in found
						delete record ID (contents of recordId)
					end repeat
				end tell
			end tell
		end timeout
		return (count of found) as text
	on error errMsg number errNum
		return my failure(errNum, errMsg)
	end try
end run

on failure(errNum, errMsg)
	set mark to ASCII character 3
	if errNum is in {-128, -10006} then set errMsg to errNum as text
	return mark & (errNum as text) & mark & errMsg
end failure

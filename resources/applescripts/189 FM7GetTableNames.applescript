-- Answers the layout names of the database, comma-separated.
on run argv
	set {dbPath, dbName} to argv
	try
		with timeout of 120 seconds
			tell application "FileMaker Pro"
				if not (exists database dbName) then open (POSIX file dbPath as alias)
				set names to name of every layout of database dbName
			end tell
		end timeout
		set AppleScript's text item delimiters to ","
		set reply to names as text
		set AppleScript's text item delimiters to ""
		return reply
	on error errMsg number errNum
		return my failure(errNum, errMsg)
	end try
end run

on failure(errNum, errMsg)
	set mark to ASCII character 3
	if errNum is in {-128, -10006} then set errMsg to errNum as text
	return mark & (errNum as text) & mark & errMsg
end failure

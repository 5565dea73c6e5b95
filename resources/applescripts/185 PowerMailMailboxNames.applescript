-- Names of PowerMail's top-level folders, separated by commas.
-- Arguments: none. A failure answers Chr(3) and the error number.
on run argv
	try
		tell application "PowerMail"
			set mailboxNames to name of every message container
		end tell
		set AppleScript's text item delimiters to ","
		set nameList to mailboxNames as text
		set AppleScript's text item delimiters to ""
		return nameList
	on error errorText number errorNumber
		return (ASCII character 3) & (errorNumber as text)
	end try
end run

-- Names of Outlook's top-level mail folders, separated by commas.
-- Arguments: none. A failure answers Chr(3) and the error number.
on run argv
	try
		tell application "Microsoft Outlook"
			set mailboxNames to name of every mail folder
		end tell
		set AppleScript's text item delimiters to ","
		set nameList to mailboxNames as text
		set AppleScript's text item delimiters to ""
		return nameList
	on error errorText number errorNumber
		return (ASCII character 3) & (errorNumber as text)
	end try
end run

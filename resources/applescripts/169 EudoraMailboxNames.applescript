-- Names of Eudora's top-level mailboxes, separated by commas.
-- Arguments: none. A failure answers Chr(3) and the error number.
on run argv
	try
		tell application "Eudora"
			set mailboxNames to name of every mailbox of mail folder ""
		end tell
		set AppleScript's text item delimiters to ","
		set nameList to mailboxNames as text
		set AppleScript's text item delimiters to ""
		return nameList
	on error errorText number errorNumber
		return (ASCII character 3) & (errorNumber as text)
	end try
end run

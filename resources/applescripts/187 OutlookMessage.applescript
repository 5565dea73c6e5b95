-- Source of one message of an Outlook mail folder.
-- Arguments: input mailbox name, message number. A failure answers Chr(3) and the error number.
on run argv
	try
		set mailboxName to item 1 of argv
		set messageNo to (item 2 of argv) as integer
		tell application "Microsoft Outlook"
			return source of message messageNo of mail folder mailboxName
		end tell
	on error errorText number errorNumber
		return (ASCII character 3) & (errorNumber as text)
	end try
end run

-- Source of one message of an OSX Mail mailbox.
-- Arguments: input mailbox name, message number, "True". A failure answers Chr(3) and the error number.
on run argv
	try
		set mailboxName to item 1 of argv
		set messageNo to (item 2 of argv) as integer
		tell application "Mail"
			return source of message messageNo of mailbox mailboxName
		end tell
	on error errorText number errorNumber
		return (ASCII character 3) & (errorNumber as text)
	end try
end run

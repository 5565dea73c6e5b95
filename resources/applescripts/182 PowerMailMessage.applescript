-- Source of one message of a PowerMail folder; -1728 when there is no such message.
-- Arguments: input mailbox name, message number, false. A failure answers Chr(3) and the error number.
on run argv
	try
		set mailboxName to item 1 of argv
		set messageNo to (item 2 of argv) as integer
		tell application "PowerMail"
			return raw source of message messageNo of message container mailboxName
		end tell
	on error errorText number errorNumber
		return (ASCII character 3) & (errorNumber as text)
	end try
end run

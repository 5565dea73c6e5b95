-- Number of messages in a PowerMail folder.
-- Arguments: input mailbox name. A failure answers Chr(3) and the error number.
on run argv
	try
		set mailboxName to item 1 of argv
		tell application "PowerMail"
			return (count of messages of message container mailboxName) as text
		end tell
	on error errorText number errorNumber
		return (ASCII character 3) & (errorNumber as text)
	end try
end run

-- Moves a message of one Eudora mailbox to another.
-- Arguments: from mailbox, to mailbox, message number. A failure answers Chr(3) and the error number.
on run argv
	try
		set fromMailbox to item 1 of argv
		set toMailbox to item 2 of argv
		set messageNo to (item 3 of argv) as integer
		tell application "Eudora"
			move message messageNo of mailbox fromMailbox to end of mailbox toMailbox
		end tell
		return "OK"
	on error errorText number errorNumber
		return (ASCII character 3) & (errorNumber as text)
	end try
end run

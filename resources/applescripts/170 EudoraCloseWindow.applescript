-- Closes the window of a Eudora mailbox before its file is read.
-- Arguments: input mailbox name. Answers nothing; a failure is passed over.
on run argv
	try
		set mailboxName to item 1 of argv
		tell application "Eudora"
			close window mailboxName
		end tell
	on error
	end try
end run

-- Closes OSX Mail's message viewer windows.
-- Arguments: none. Answers nothing; a failure is passed over.
on run argv
	try
		tell application "Mail"
			close every message viewer
		end tell
	on error
	end try
end run

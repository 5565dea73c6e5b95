-- Sends Entourage the Get Data event for the source of one message.
-- Arguments: folder name, message position.
on run argv
	set folderName to item 1 of argv
	set messagePosition to (item 2 of argv) as integer
	tell application id "OPIM"
		return «event coregetd» («class mSrc» of «class msg » messagePosition of «class cFld» folderName) given «class rtyp»:«class TEXT»
	end tell
end run

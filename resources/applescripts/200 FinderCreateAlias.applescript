-- Makes a Finder alias of the item (first argument) inside the folder (second argument).
on run argv
	set targetItem to (POSIX file (item 1 of argv)) as alias
	set folderItem to (POSIX file (item 2 of argv)) as alias
	tell application "Finder" to make new alias file at folderItem to targetItem
end run

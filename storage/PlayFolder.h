#pragma once
// The folder the game plays in, held open (a descriptor) from the start.
// Every relative name that the storage opens (the lists, the record store,
// the music, the temporaries of a rewrite) and the game's lock are found in
// it, so that renaming the folder while the game runs, or putting a link or
// another folder under its name, changes nothing: every read and write
// stays in the folder the game started in.
namespace storage {

// Holds the current directory as the play folder, in place of one held
// before. Throws core::EInOutError when it cannot be opened; nothing is held
// then.
void HoldPlayFolder();

// Lets go of the play folder: relative names are the current directory's
// again.
void ReleasePlayFolder();

bool PlayFolderHeld();

// What relative names are looked up from: the play folder's descriptor (an
// O_PATH one), or AT_FDCWD while none is held.
int PlayFolder();

}  // namespace storage

#pragma once
// What a conversion run leaves in the output folder. A presentation's output
// file is made under a name of its own in the output folder and takes its
// final name only once it is complete, so that an earlier file of that name is
// replaced by a finished one or not at all. A presentation's OutputFile names
// only a file that the current run finished: the run clears them when it
// starts, and a cancelled run deletes exactly those.
#include <string>

#include "platform/HResult.h"

class CPPTInfoArray;

// The name under which the file for finalPath is made: in the same folder,
// hidden, with this process's id, keeping the extension (which tells the
// muxer the container).
std::string PartialOutputName(const std::string& finalPath);

// Gives the complete file at partial its final name. With overwrite an earlier
// file of that name is replaced in one step; without, a name that exists by
// now is left alone and the next free "<base>_<n>" taken (finalPath tells the
// name given). S_OK, or E_FAIL (logged; partial is left to the caller).
HRESULT PlaceFinishedFile(const std::string& partial, std::string& finalPath, bool overwrite);

// Forgets the output files of every presentation of the list (a new run).
void ClearRunOutputs(CPPTInfoArray& list);

// Deletes the output files that the run made ("Deleted %s" for each): each
// presentation's OutputFile and SideFiles, and the movie beside a Flash page.
// They are forgotten afterwards.
void DeleteRunOutputs(CPPTInfoArray& list);

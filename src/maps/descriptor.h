// The style as the host's scripting descriptor: written at the finish of a run so the host
// can record it, read at the start of the next so a recorded action replays it.
#pragma once

// The host offers descriptors: version 0 parameters and every read and write procedure.
bool DescriptorAvailable();
// Reads the host's descriptor into the style record and disposes it; the play mode decides
// the show-dialog flag. True when a descriptor was read and closed without error; a missing
// parameter makes it false quietly, any other close error becomes the session's result.
bool ReadDescriptor();
// Writes the whole style, its reflection image and maps list into a new descriptor, replacing
// any the parameters still hold.
bool WriteDescriptor();

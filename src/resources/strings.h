// The module's string table: ids and texts, shared by the Windows resource script and the
// compiled-in table of the other builds. Each line is QB_STRING(id, text).
QB_STRING(16200, "This path is invalid.")
QB_STRING(16201, "No paths available. Please create a path")
QB_STRING(16202, "No target path available. Please select a path")
QB_STRING(16203, "Quillbend requires editable transparency. Please unlock transparent pixels in the Layer palette")

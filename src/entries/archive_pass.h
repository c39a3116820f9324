// The one pass over the archive that every command makes.
#pragma once

// Opens run.archive_name, finds and reads the main header, shows its dates,
// hands every entry to the lister, tester or extractor by run.command, and
// ends with the listing's totals or the count of files done.
void process_archive();

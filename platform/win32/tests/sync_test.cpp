// Filled in by its facility.

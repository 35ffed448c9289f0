// Lightmap packing (filled in below).

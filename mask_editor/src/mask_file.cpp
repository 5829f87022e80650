// The mask file module.

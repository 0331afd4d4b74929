// Part of the tick processor, which is not supported yet; the driver
// module fails with a coded error, so this module exports nothing.
export {};

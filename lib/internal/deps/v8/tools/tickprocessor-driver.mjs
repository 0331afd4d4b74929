import './arguments.mjs';
import './codemap.mjs';
import './consarray.mjs';
import './csvparser.mjs';
import './logreader.mjs';
import './profile.mjs';
import './profile_view.mjs';
import './sourcemap.mjs';
import './splaytree.mjs';
import './tickprocessor.mjs';

// The tick processor reads the engine's profiling log, which this engine
// does not write; fail clearly instead of printing an empty profile.
const error = new Error('--prof-process is not supported yet: the engine writes no tick log');
error.code = 'ERR_NOT_SUPPORTED_YET';
throw error;

'use strict';

// Cluster: a primary forks workers that share its listening sockets.

const { isClusterWorker } = require('internal/cluster/utils');
const childOrPrimary = isClusterWorker() ? 'child' : 'primary';
module.exports = require(`internal/cluster/${childOrPrimary}`);

'use strict';

const {
  FunctionPrototypeCall,
  JSONStringify,
  ObjectAssign,
  ObjectSetPrototypeOf,
  String,
} = primordials;

const tls = require('tls');
const { URL, urlToHttpOptions, isURL } = require('internal/url');
const { Agent: HttpAgent } = require('_http_agent');
const { validateOptionsBag } = require('internal/validators');
const {
  Server: HttpServer,
  setupConnectionsTracking,
  storeHTTPOptions,
  _connectionListener,
  kConnections,
} = require('_http_server');
const { ClientRequest } = require('_http_client');
const { ConnectionsList } = internalBinding('http_parser');

/** An HTTP server whose connections are TLS sockets. */
function Server(opts, requestListener) {
  if (!(this instanceof Server)) return new Server(opts, requestListener);
  if (typeof opts === 'function') {
    requestListener = opts;
    opts = {};
  }
  validateOptionsBag(opts, 'options');
  opts = { __proto__: null, ...opts };
  // HTTP/1.1 is what this server speaks when the client asks by ALPN.
  if (!opts.ALPNProtocols && !opts.ALPNCallback) opts.ALPNProtocols = ['http/1.1'];

  storeHTTPOptions(this, opts);
  FunctionPrototypeCall(tls.Server, this, { noDelay: true, ...opts }, _connectionListener);

  if (requestListener) this.on('request', requestListener);
  this.on('tlsClientError', (err, conn) => {
    if (!this.emit('clientError', err, conn)) conn.destroy(err);
  });
  this.on('listening', setupConnectionsTracking);

  this.timeout = 0;
  this.maxHeadersCount = null;
  this.maxRequestsPerSocket = 0;
  this[kConnections] = new ConnectionsList();
}
ObjectSetPrototypeOf(Server.prototype, tls.Server.prototype);
ObjectSetPrototypeOf(Server, tls.Server);

for (const name of ['closeAllConnections', 'closeIdleConnections', 'setTimeout', 'close']) {
  Server.prototype[name] = HttpServer.prototype[name];
}
function createServer(opts, requestListener) {
  return new Server(opts, requestListener);
}

function createConnection(port, host, options) {
  if (port !== null && typeof port === 'object') {
    options = port;
  } else if (host !== null && typeof host === 'object') {
    options = { ...host };
  } else if (options === null || typeof options !== 'object') {
    options = {};
  } else {
    options = { ...options };
  }
  if (typeof port === 'number') options.port = port;
  if (typeof host === 'string') options.host = host;
  return tls.connect(options);
}

// The TLS options that make two connections different.
const kTlsNameOptions = [
  'ca', 'cert', 'clientCertEngine', 'ciphers', 'key', 'pfx', 'rejectUnauthorized',
  'servername', 'minVersion', 'maxVersion', 'secureProtocol', 'crl', 'honorCipherOrder',
  'ecdhCurve', 'dhparam', 'secureOptions', 'sessionIdContext', 'sigalgs',
  'privateKeyIdentifier', 'privateKeyEngine',
];

/** An agent whose pooled sockets are TLS connections. */
function Agent(options) {
  if (!(this instanceof Agent)) return new Agent(options);
  FunctionPrototypeCall(HttpAgent, this, options);
  this.defaultPort = 443;
  this.protocol = 'https:';
}
ObjectSetPrototypeOf(Agent.prototype, HttpAgent.prototype);
ObjectSetPrototypeOf(Agent, HttpAgent);
Agent.prototype.createConnection = createConnection;

Agent.prototype.getName = function getName(options = {}) {
  let name = FunctionPrototypeCall(HttpAgent.prototype.getName, this, options);
  for (const key of kTlsNameOptions) {
    name += ':';
    if (options[key] !== undefined) name += typeof options[key] === 'object' ?
      JSONStringifySafe(options[key]) : options[key];
  }
  return name;
};

function JSONStringifySafe(value) {
  try {
    return JSONStringify(value);
  } catch {
    return String(value);
  }
}

const globalAgent = new Agent({ keepAlive: true, scheduling: 'lifo', timeout: 5000 });

function request(...args) {
  let options = {};
  if (typeof args[0] === 'string') {
    options = urlToHttpOptions(new URL(args.shift()));
  } else if (isURL(args[0])) {
    options = urlToHttpOptions(args.shift());
  }
  if (args[0] && typeof args[0] !== 'function') {
    validateOptionsBag(args[0], 'options');
    ObjectAssign(options, args.shift());
  }
  options._defaultAgent = module.exports.globalAgent;
  args.unshift(options);
  return new ClientRequest(...args);
}

function get(input, options, cb) {
  const req = request(input, options, cb);
  req.end();
  return req;
}

module.exports = {
  Agent,
  globalAgent,
  Server,
  createServer,
  get,
  request,
};

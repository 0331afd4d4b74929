'use strict';

// Service-account tokens: the signed assertion's header, claims and
// signature, the token endpoint's error texts, and plain-text endpoints
// refused because the assertion and the token are secrets.

const assert = require('assert');
const crypto = require('crypto');
const path = require('path');

const auth = require(path.join(__dirname, '..', '..', '..', 'app', 'lib', 'auth'));

const { privateKey, publicKey } = crypto.generateKeyPairSync('rsa', {
  modulusLength: 2048,
  privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
  publicKeyEncoding: { type: 'spki', format: 'pem' },
});
const credentials = { client_email: 'bot@example.test', private_key: privateKey };
const token = auth.createSignedJwt(credentials, 'https://tokens.example.test/t', 1700000000);
const [header, claims, signature] = token.split('.');
const decode = (part) => Buffer.from(part, 'base64url').toString('utf8');
assert.strictEqual(decode(header), '{"alg":"RS256","typ":"JWT"}');
assert.strictEqual(decode(claims),
                   '{"iss":"bot@example.test",' +
                   '"scope":"https://www.googleapis.com/auth/spreadsheets.readonly",' +
                   '"aud":"https://tokens.example.test/t","iat":1700000000,"exp":1700003600}');
assert.ok(!/[=+/]/.test(token), token);
const verifier = crypto.createVerify('RSA-SHA256');
verifier.update(`${header}.${claims}`);
assert.ok(verifier.verify(publicKey, Buffer.from(signature, 'base64url')));

for (const [status, text, message] of [
  [400, '{"error":"invalid_grant","error_description":"Bad assertion"}', 'invalid_grant: Bad assertion'],
  [401, '{"error":{"message":"No access"}}', 'No access'],
  [500, '{"other":1}', 'Token request failed with status 500'],
  [502, 'gateway down', 'gateway down'],
  [503, '', 'Token request failed with status 503'],
]) {
  assert.strictEqual(auth.tokenErrorMessage(status, text), message);
}

assert.strictEqual(auth.tokenEndpoint({}).href, 'https://oauth2.googleapis.com/token');
assert.strictEqual(auth.tokenEndpoint({ token_uri: 'https://t.test:8443/x' }).port, '8443');
for (const uri of ['http://t.test/token', 'file:///etc/passwd', 'not a url']) {
  assert.throws(() => auth.tokenEndpoint({ token_uri: uri }), /token_uri/);
}

// Missing key material fails at the first token, never at construction.
const client = auth.createServiceAccountAuthClient({ client_email: 'x' });
client.getAccessToken().then(
  () => assert.fail('resolved'),
  (error) => {
    assert.strictEqual(error.message,
                       'Service account credentials must include client_email and private_key');
    console.log('ok');
  });

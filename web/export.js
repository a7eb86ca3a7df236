export { createExtractor };
